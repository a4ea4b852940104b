# The Win32 backend of the toolkit on real windows; runs under Wine in the cross build.
if(WIN32 AND TARGET qv_toolkit_win32)
  quorvane_test(toolkit_win32_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/win32backend_test.cpp
    LIBS qv_toolkit_win32)
endif()
