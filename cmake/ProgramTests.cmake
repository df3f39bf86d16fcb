# The real program driven by real X input: xvfb-run, xdotool, the null audio
# device capturing what it plays. Built with TACTIVO_ASAN=ON it runs under
# AddressSanitizer and UBSan; `ctest -L program` runs it.

# A read-only helper the program loads as a Qt plug-in so the script can find
# its controls (tests/program/WidgetProbe.cpp).
add_library(tactivo_widget_probe MODULE ${CMAKE_SOURCE_DIR}/tests/program/WidgetProbe.cpp)
target_link_libraries(tactivo_widget_probe PRIVATE Qt6::Widgets PkgConfig::XCB)
set_target_properties(tactivo_widget_probe PROPERTIES
  AUTOMOC ON
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-plugins/generic)

# real_clicks.sh walks the main screens; each real_clicks_<screen>.sh walks one
# more screen with the same helpers (real_clicks_lib.sh) in a program of its own.
file(GLOB TACTIVO_REAL_CLICK_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/program/real_clicks*.sh)
list(FILTER TACTIVO_REAL_CLICK_SCRIPTS EXCLUDE REGEX "_lib\\.sh$")
foreach(script IN LISTS TACTIVO_REAL_CLICK_SCRIPTS)
  get_filename_component(script_name ${script} NAME_WE)
  string(REGEX REPLACE "^real_clicks_?" "" screen "${script_name}")
  set(test_name program_RealClicks)
  set(output_dir program-real-clicks)
  if(screen)
    set(test_name program_RealClicks_${screen})
    set(output_dir program-real-clicks-${screen})
  endif()
  add_test(NAME ${test_name}
           COMMAND bash ${script} $<TARGET_FILE:tactivo> ${CMAKE_BINARY_DIR}/test-plugins
                   ${CMAKE_SOURCE_DIR}/tests/fixtures ${CMAKE_CURRENT_BINARY_DIR}/${output_dir})
  # A walk mostly waits for the program, and on a loaded machine it waits
  # long: the limit only catches a hang.
  set_tests_properties(${test_name} PROPERTIES
    LABELS program
    TIMEOUT 1800
    ENVIRONMENT
      "TACTIVO_RESOURCES=${TACTIVO_RESOURCE_DIR};ASAN_OPTIONS=halt_on_error=1:detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan-suppressions.txt;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
endforeach()

# tests_program (made after this file is read) builds the probe with the program.
cmake_language(DEFER CALL add_dependencies tests_program tactivo_widget_probe)

# The plug-in's interface walked inside the project's own LV2 host.
if(TARGET tactivo-lv2-host AND TEST program_RealClicks_plugin)
  set_property(TEST program_RealClicks_plugin APPEND PROPERTY ENVIRONMENT
    "TACTIVO_LV2_HOST=$<TARGET_FILE:tactivo-lv2-host>" "TACTIVO_LV2_DIR=${CMAKE_BINARY_DIR}/lv2")
  # The longest walk (its host plays over a minute of audio) starts first.
  set_property(TEST program_RealClicks_plugin PROPERTY COST 100)
  cmake_language(DEFER CALL add_dependencies tests_program tactivo-lv2-host tactivo_lv2_bundle)
endif()

# A JACK server of its own that stops while the program plays: one at a time,
# as the other tests with one.
if(TEST program_RealClicks_soundserver)
  set_property(TEST program_RealClicks_soundserver PROPERTY RESOURCE_LOCK jack)
endif()

# The plug-in in jalv, a real host: the bundle of this build.
if(TARGET tactivo_lv2_bundle AND TEST program_RealClicks_jalv)
  set_property(TEST program_RealClicks_jalv APPEND PROPERTY ENVIRONMENT "TACTIVO_LV2_DIR=${CMAKE_BINARY_DIR}/lv2")
  # Its JACK server: one at a time, as the other tests with one.
  set_property(TEST program_RealClicks_jalv PROPERTY RESOURCE_LOCK jack)
  cmake_language(DEFER CALL add_dependencies tests_program tactivo_lv2_bundle)
endif()

# Beside a real Link peer, the Link tests' own, in a network namespace of the
# walk's own.
if(TARGET test_group_core_link AND TEST program_RealClicks_link)
  set_property(TEST program_RealClicks_link APPEND PROPERTY ENVIRONMENT
    "TACTIVO_LINK_PEER_PROGRAM=$<TARGET_FILE:test_group_core_link>")
  cmake_language(DEFER CALL add_dependencies tests_program test_group_core_link)
endif()
