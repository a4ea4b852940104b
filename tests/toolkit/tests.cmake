# The toolkit: the model on the headless backend (GoogleTest, every platform) and the Qt
# backend on real widgets (QtTest, offscreen).
quorvane_test(toolkit_headless_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/headless_test.cpp
  LIBS qv_toolkit)
