# Suites of the Win32 backend; they run under Wine in the cross build (scripts/wine-ctest.sh).
if(WIN32)
  # Started by the command-line test with arguments of its own making.
  add_executable(win32_args_probe ${CMAKE_CURRENT_LIST_DIR}/args_probe.cpp)
  target_link_libraries(win32_args_probe PRIVATE qv_platform)
  quorvane_warnings(win32_args_probe)
  # Holds a file open without sharing, for trying the error report by hand.
  add_executable(win32_file_holder ${CMAKE_CURRENT_LIST_DIR}/file_holder.cpp)
  target_link_libraries(win32_file_holder PRIVATE qv_platform)
  quorvane_warnings(win32_file_holder)

  quorvane_test(win32_backend_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/filesystem_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/longpath_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/link_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/selection_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/process_test.cpp
    LIBS qv_testsupport qv_platform)
  add_dependencies(win32_backend_tests win32_args_probe)
endif()
