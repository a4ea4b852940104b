# The forms and the Windows program on the Win32 backend; they run under Wine in the cross
# build (scripts/wine-ctest.sh). The forms suite carries the program's resources, so that its
# windows use the same common controls as Quorvane.exe.
if(WIN32)
  include(${PROJECT_SOURCE_DIR}/app/resources/resources.cmake)
  quorvane_test(ui_win32_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/forms_test.cpp
    LIBS qv_ui qv_toolkit_win32 qv_testsupport)
  quorvane_add_resources(ui_win32_tests)

  quorvane_test(program_win32_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/program_test.cpp
    LIBS qv_settings qv_platform qv_testsupport)
  target_compile_definitions(program_win32_tests PRIVATE QUORVANE_EXE="$<TARGET_FILE:Quorvane>")
  add_dependencies(program_win32_tests Quorvane)
endif()
