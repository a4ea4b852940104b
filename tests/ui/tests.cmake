# The forms and the launcher on the headless backend, on real files.
quorvane_test(ui_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mainwindow_test.cpp ${CMAKE_CURRENT_LIST_DIR}/launcher_test.cpp
  LIBS qv_app qv_ui qv_testsupport)

if(QUORVANE_QT)
  quorvane_test(program_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/program_test.cpp LIBS qv_settings qv_testsupport)
  target_compile_definitions(program_tests PRIVATE QUORVANE_BINARY="$<TARGET_FILE:quorvane>")
  add_dependencies(program_tests quorvane)
endif()

if(QUORVANE_QT)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  quorvane_test(qtforms_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/qtforms_test.cpp
    LIBS qv_ui qv_toolkit_qt qv_testsupport Qt6::Test)
endif()
