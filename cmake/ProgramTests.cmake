# The real program driven by real X input: xvfb-run, xdotool, the null audio
# device capturing what it plays. Built with TACTIVO_ASAN=ON it runs under
# AddressSanitizer and UBSan; `ctest -L program` runs it.

# A read-only helper the program loads as a Qt plug-in so the script can find
# its controls (tests/program/WidgetProbe.cpp).
add_library(tactivo_widget_probe MODULE ${CMAKE_SOURCE_DIR}/tests/program/WidgetProbe.cpp)
target_link_libraries(tactivo_widget_probe PRIVATE Qt6::Widgets)
set_target_properties(tactivo_widget_probe PROPERTIES
  AUTOMOC ON
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-plugins/generic)

add_test(NAME program_RealClicks
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/program/real_clicks.sh $<TARGET_FILE:tactivo>
                 ${CMAKE_BINARY_DIR}/test-plugins ${CMAKE_SOURCE_DIR}/tests/fixtures
                 ${CMAKE_CURRENT_BINARY_DIR}/program-real-clicks)
set_tests_properties(program_RealClicks PROPERTIES
  LABELS program
  TIMEOUT 600
  ENVIRONMENT
    "TACTIVO_RESOURCES=${TACTIVO_RESOURCE_DIR};ASAN_OPTIONS=halt_on_error=1:detect_leaks=1;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")

# tests_program (made after this file is read) builds the probe with the program.
cmake_language(DEFER CALL add_dependencies tests_program tactivo_widget_probe)
