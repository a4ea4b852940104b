# The forms and the launcher on the headless backend, on real files.
quorvane_test(ui_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mainwindow_test.cpp ${CMAKE_CURRENT_LIST_DIR}/launcher_test.cpp
  LIBS qv_app qv_ui qv_testsupport)
