# The toolkit: the model on the headless backend (GoogleTest, every platform) and the Qt
# backend on real widgets (QtTest, offscreen).
quorvane_test(toolkit_headless_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/headless_test.cpp
  LIBS qv_toolkit)

if(QUORVANE_QT AND TARGET qv_toolkit_qt)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
  add_executable(toolkit_qt_tests ${CMAKE_CURRENT_LIST_DIR}/qt_test.cpp)
  set_target_properties(toolkit_qt_tests PROPERTIES AUTOMOC ON)
  target_link_libraries(toolkit_qt_tests PRIVATE qv_toolkit_qt Qt6::Widgets Qt6::Test)
  target_include_directories(toolkit_qt_tests PRIVATE ${PROJECT_SOURCE_DIR})
  quorvane_warnings(toolkit_qt_tests)
  # One ctest test a test function.
  foreach(fn widgetsMirrorTheModel windowKindsMirrorTheForm clicksAndMenuChoicesReachHandlers
      dropDeliversLocalPathsInOrder urilistDecodesToBytes dropDeliversNameBytesUnchanged
      dropOfNoLocalFileIsIgnored modalFormClosedByButtonReturns messageBoxHasApplicationTitle
      releasedFormGoesAtNextPump japaneseTextRenders)
    add_test(NAME toolkit_qt.${fn} COMMAND toolkit_qt_tests ${fn})
    set_tests_properties(toolkit_qt.${fn} PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 60)
  endforeach()
endif()
