# The plug-in's UI module TactivoAU_ui: an X11 UI that shows the plug-in's
# tabs inside the host's window. Included by this folder's CMakeLists.txt.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)

# The editor's lifetime and the UI's glue, linked by the module and its tests.
add_library(TactivoAUEditor STATIC ${CMAKE_CURRENT_LIST_DIR}/PluginEditor.cpp ${CMAKE_CURRENT_LIST_DIR}/PluginUI.cpp)
target_include_directories(TactivoAUEditor PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(TactivoAUEditor PUBLIC TactivoAUExtension TactivoLV2Plugin Qt6::Widgets PkgConfig::XCB)
add_dependencies(TactivoAUEditor tactivo_layer_rules)
set_property(GLOBAL APPEND PROPERTY TACTIVO_LIBRARIES TactivoAUEditor)

# Only the descriptor leaves the module; it stays loaded once loaded, since
# the controller it made lives on in the instance (and its application and
# worker threads in the process) after a host lets the UI go.
add_library(TactivoAU_ui MODULE ${CMAKE_CURRENT_LIST_DIR}/TactivoAUUI.cpp)
target_link_libraries(TactivoAU_ui PRIVATE TactivoAUEditor)
set_target_properties(TactivoAU_ui PROPERTIES PREFIX "" OUTPUT_NAME TactivoAU_ui
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/PluginUI.map)
target_link_options(TactivoAU_ui PRIVATE -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/PluginUI.map
  -Wl,-z,nodelete -Wl,--no-undefined)
add_dependencies(TactivoAU_ui tactivo_resources)

# The test host opens the UI in its own X11 window.
if(TARGET tactivo-lv2-host AND EXISTS ${CMAKE_SOURCE_DIR}/tools/lv2host/HostUI.cpp)
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
  target_link_libraries(tactivo-lv2-host PRIVATE PkgConfig::X11 ${CMAKE_DL_LIBS})
  add_dependencies(tactivo-lv2-host TactivoAU_ui tactivo_lv2_bundle)
endif()

# The editor's tests are Qt tests: their own main, offscreen. Only the one
# that edits while the host renders is among the engine's, for
# ThreadSanitizer.
function(tactivo_lv2_ui_test_glue)
  foreach(name PluginEditor PluginLinkUI PluginThreads PluginUI PluginUIEdits)
    if(NOT TARGET test_auext_lv2_${name})
      continue()
    endif()
    target_link_libraries(test_auext_lv2_${name} PRIVATE tactivo_qt_test_main TactivoAUEditor)
    set_target_properties(test_auext_lv2_${name} PROPERTIES AUTOMOC ON)
    set_property(TEST auext_lv2_${name} APPEND PROPERTY LABELS ui)
    set_property(TEST auext_lv2_${name} APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen
                 QT_ENABLE_HIGHDPI_SCALING=0 QT_SCALE_FACTOR=1)
  endforeach()
  # The UI in a host's X11 window: the test starts an X server of its own,
  # and the UI makes its application there, as in a host without Qt.
  if(TARGET test_auext_lv2_PluginX11)
    pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
    target_link_libraries(test_auext_lv2_PluginX11 PRIVATE TactivoAUEditor PkgConfig::GLIB)
    set_property(TEST auext_lv2_PluginX11 APPEND PROPERTY LABELS ui)
    set_property(TEST auext_lv2_PluginX11 APPEND PROPERTY ENVIRONMENT QT_ENABLE_HIGHDPI_SCALING=0 QT_SCALE_FACTOR=1)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tactivo_lv2_ui_test_glue)
