# The toolkit: the model on the headless backend (every platform) and the Qt backend on real
# widgets, drawn offscreen. Each case is a ctest test named after its suite.
quorvane_test(toolkit_headless_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/headless_test.cpp
  LIBS qv_toolkit
  TEST_PREFIX toolkit_headless.)

if(QUORVANE_QT AND TARGET qv_toolkit_qt)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
  # Qt6::Test only for the mouse events QTest sends; the cases run under GoogleTest.
  quorvane_test(toolkit_qt_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/qt_test.cpp
    LIBS qv_toolkit_qt Qt6::Widgets Qt6::Test
    TEST_PREFIX toolkit_qt.
    PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 60)
endif()
