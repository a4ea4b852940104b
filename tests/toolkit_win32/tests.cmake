# The Win32 backend of the toolkit on real windows; runs under Wine in the cross build. The
# suite carries the program's resources, so the backend is tested with the common controls
# that the program's manifest asks for, and the resources themselves are checked.
if(WIN32)
  include(${PROJECT_SOURCE_DIR}/app/resources/resources.cmake)
  quorvane_test(toolkit_win32_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/win32backend_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/resources_test.cpp
    LIBS qv_toolkit_win32 version)
  quorvane_add_resources(toolkit_win32_tests)
endif()
