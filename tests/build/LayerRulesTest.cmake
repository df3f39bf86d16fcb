# The include rules between layers, tried on small trees of one file each.
#   cmake -DTACTIVO_SOURCE_DIR=<root> -DWORK_DIR=<scratch folder> -P LayerRulesTest.cmake

cmake_minimum_required(VERSION 3.25)

set(rules_module "${TACTIVO_SOURCE_DIR}/cmake/TactivoLayerRules.cmake")
include("${rules_module}")

set(failures)
macro(fail text)
  list(APPEND failures "${text}")
endmacro()

# file | include line | how the breach names the include ("" when allowed)
set(cases
    [=[core/model/Tempo.h|#include "core/storage/ItemFile.h"|"core/storage/ItemFile.h"]=]
    [=[core/model/Tempo.cpp|#include <core/engine/ClickEngine.h>|<core/engine/ClickEngine.h>]=]
    [=[core/model/Tempo.h|#include "../engine/ClickEngine.h"|"../engine/ClickEngine.h"]=]
    [=[core/storage/ItemFile.cpp|#include "core/engine/ClickEngine.h"|"core/engine/ClickEngine.h"]=]
    [=[core/engine/ClickEngine.h|  #  include <QString>|<QString>]=]
    [=[core/link/LinkSession.cpp|#include <QtCore/QObject>|<QtCore/QObject>]=]
    [=[platform/foundation/Folders.h|#include <QDir>|<QDir>]=]
    [=[platform/audio/AudioFile.cpp|#include <QFile>|<QFile>]=]
    [=[platform/midi/MIDIPorts.cpp|#include <QTimer>|<QTimer>]=]
    [=[app/store/Store.h|#include <QObject>|<QObject>]=]
    [=[app/effects/Effects.cpp|#include <QString>|<QString>]=]
    [=[core/engine/ClickEngine.cpp|#include "app/store/Store.h"|"app/store/Store.h"]=]
    [=[platform/audio/AudioFile.cpp|#include "core/model/Tempo.h"|"core/model/Tempo.h"]=]
    [=[platform/audio/AudioFile.cpp|#include "../../core/model/Tempo.h"|"../../core/model/Tempo.h"]=]
    [=[platform/ui/Window.cpp|#include "app/shell/Shell.h"|"app/shell/Shell.h"]=]
    [=[core/engine/ClickEngine.cpp|#include "core/storage/ItemFile.h"|]=]
    [=[core/storage/ItemFile.cpp|#include "core/model/Tempo.h"|]=]
    [=[core/model/Tempo.h|#include "platform/foundation/PropertyList.h"|]=]
    [=[core/model/Tempo.h|#include <queue>|]=]
    [=[core/model/Tempo.h|#include "Quantizer.h"|]=]
    [=[core/model/Tempo.h|// #include <QString>|]=]
    [=[platform/ui/Window.cpp|#include <QWidget>|]=]
    [=[app/shell/Shell.cpp|#include <QMainWindow>|]=]
    [=[app/shell/Shell.cpp|#include "core/engine/ClickEngine.h"|]=]
    [=[app/store/Store.h|#include "core/model/Tempo.h"|]=]
    [=[tests/core/model/Tempo_test.cpp|#include "core/storage/ItemFile.h"|]=]
    [=[core/engine/render/ClickEngine.cpp|#include "core/engine/SubdivisionManager.h"|"core/engine/SubdivisionManager.h"]=]
    [=[core/engine/render/ClickEngine.cpp|#include "../SubdivisionManager.h"|"../SubdivisionManager.h"]=]
    [=[core/engine/render/ClickMixer.cpp|#include "platform/foundation/Console.h"|"platform/foundation/Console.h"]=]
    [=[core/engine/render/EngineProgram.h|#include "platform/audio/AudioEngine.h"|"platform/audio/AudioEngine.h"]=]
    [=[core/engine/render/ClickEngine.cpp|#include "core/link/ABLLinkManager.h"|"core/link/ABLLinkManager.h"]=]
    [=[core/engine/render/ClickEngine.cpp|#include "core/engine/render/EngineProgram.h"|]=]
    [=[core/engine/render/ClickEngine.cpp|#include "ClickMixer.h"|]=]
    [=[core/engine/render/EngineProgram.h|#include "core/model/Metronome.h"|]=]
    [=[core/engine/render/EngineProgram.h|#include "platform/audio/PCMBuffer.h"|]=]
    [=[core/engine/render/ClickTrack.h|#include "platform/audio/AudioFormat.h"|]=]
    [=[core/engine/render/SPSCQueue.h|#include <atomic>|]=]
    [=[core/midi/MIDIBridge.h|#include "core/host/MetronomeAudioEngine.h"|"core/host/MetronomeAudioEngine.h"]=]
    [=[core/midi/MIDIExporter.cpp|#include "../host/MetronomeToEngineBridge.h"|"../host/MetronomeToEngineBridge.h"]=]
    [=[core/midi/MIDIBridge.h|#include "core/engine/EngineMIDIOutputs.h"|]=]
    [=[core/engine/SubdivisionManager.h|#include "core/midi/MIDIBridge.h"|"core/midi/MIDIBridge.h"]=]
    [=[core/engine/inspector/MetronomeEventStorage.cpp|#include "core/host/AudioInputManager.h"|"core/host/AudioInputManager.h"]=]
    [=[core/engine/inspector/MetronomeEventStorage.h|#include "core/engine/SubdivisionManager.h"|"core/engine/SubdivisionManager.h"]=]
    [=[core/engine/inspector/MetronomeEvent.cpp|#include "core/engine/render/EngineEvent.h"|"core/engine/render/EngineEvent.h"]=]
    [=[core/engine/inspector/MetronomeEventStorage.h|#include "core/engine/inspector/MetronomeEvent.h"|]=]
    [=[core/engine/EngineEventTranslator.cpp|#include "core/engine/inspector/MetronomeEventStorage.h"|]=]
    [=[core/host/MetronomeAudioEngine.cpp|#include "core/midi/MIDIBridge.h"|]=]
    [=[core/host/MetronomeAudioEngine.cpp|#include "core/engine/SubdivisionManager.h"|]=]
    [=[core/model/Tempo.h|#include "core/host/TactivoAudioUnit.h"|"core/host/TactivoAudioUnit.h"]=]
    [=[core/storage/ItemFile.cpp|#include "core/host/MetronomeBridge.h"|"core/host/MetronomeBridge.h"]=]
    [=[app/store/MainReducers.cpp|#include "app/effects/SettingsMiddleware.h"|"app/effects/SettingsMiddleware.h"]=]
    [=[app/store/MainReducers.cpp|#include "../keyboard/TapTempo.h"|"../keyboard/TapTempo.h"]=]
    [=[app/store/MainReducers.cpp|#include "core/storage/StoreRoots.h"|]=]
    [=[app/store/SettingsKey.h|#include "core/model/RawValueKey.h"|]=]
    [=[app/effects/SettingsMiddleware.cpp|#include "app/keyboard/TapTempo.h"|"app/keyboard/TapTempo.h"]=]
    [=[app/effects/SettingsMiddleware.cpp|#include "app/store/TactivoStore.h"|]=]
    [=[app/keyboard/TapTempo.cpp|#include "app/screens/main/UpDownComponent.h"|"app/screens/main/UpDownComponent.h"]=]
    [=[app/keyboard/TapTempo.cpp|#include "app/effects/MetronomeMiddleware.h"|]=]
    [=[app/screens/wheel/CircleScreenHost.cpp|#include "app/shell/KeyCommandController.h"|"app/shell/KeyCommandController.h"]=]
    [=[app/screens/main/ControlsField.cpp|#include "app/editors/QVLabel.h"|"app/editors/QVLabel.h"]=]
    [=[app/screens/main/ControlsField.cpp|#include "app/documents/MetronomeDocument.h"|"app/documents/MetronomeDocument.h"]=]
    [=[app/screens/main/ControlsField.cpp|#include "app/inspector/InspectorView.h"|"app/inspector/InspectorView.h"]=]
    [=[app/screens/main/UpDownComponent.h|#include "app/keyboard/TapTempo.h"|]=]
    [=[app/screens/wheel/CircleScreenView.cpp|#include "app/screens/main/StartStopButton.h"|]=]
    [=[app/editors/QVLabel.cpp|#include "app/screens/sequencer/SequencerView.h"|]=]
    [=[app/editors/QVLabel.cpp|#include "app/inspector/InspectorView.h"|"app/inspector/InspectorView.h"]=]
    [=[app/editors/QVLabel.cpp|#include "app/documents/MetronomeDocument.h"|"app/documents/MetronomeDocument.h"]=]
    [=[app/editors/QVLabel.cpp|#include "../shell/AppRouter.h"|"../shell/AppRouter.h"]=]
    [=[app/editors/QVLabel.cpp|#include "app/screens/common/Look.h"|]=]
    [=[app/editors/QVLabel.cpp|#include "app/keyboard/KeyCommandController.h"|]=]
    [=[app/documents/MetronomeDocument.cpp|#include "app/screens/main/StartStopButton.h"|]=]
    [=[app/documents/MetronomeDocument.cpp|#include "app/inspector/InspectorView.h"|"app/inspector/InspectorView.h"]=]
    [=[app/documents/MetronomeDocument.cpp|#include "app/editors/QVLabel.h"|"app/editors/QVLabel.h"]=]
    [=[app/documents/MetronomeDocument.cpp|#include "app/screens/common/DynamicColor.h"|]=]
    [=[app/documents/MetronomeDocument.cpp|#include "app/effects/FileSystemMiddleware.h"|]=]
    [=[app/inspector/InspectorView.cpp|#include "app/screens/main/StartStopButton.h"|]=]
    [=[app/inspector/InspectorView.cpp|#include "app/documents/MetronomeDocument.h"|"app/documents/MetronomeDocument.h"]=]
    [=[app/inspector/InspectorView.cpp|#include "app/editors/FormControls.h"|]=]
    [=[app/editors/FormControls.cpp|#include "app/settings/SettingsScreenView.h"|"app/settings/SettingsScreenView.h"]=]
    [=[app/settings/SettingsScreenView.cpp|#include "app/inspector/InspectorView.h"|]=]
    [=[app/settings/SettingsScreenView.cpp|#include "app/documents/MetronomeDocument.h"|]=]
    [=[app/settings/SettingsScreenView.cpp|#include "app/shell/AppRouter.h"|"app/shell/AppRouter.h"]=]
    [=[app/inspector/InspectorView.cpp|#include "app/shell/HUDPresenter.h"|"app/shell/HUDPresenter.h"]=]
    [=[app/inspector/InspectorLook.cpp|#include "app/screens/common/Look.h"|]=]
    [=[app/inspector/InspectorView.cpp|#include "app/effects/UsageMiddleware.h"|]=]
    [=[app/shell/RouteScreenBuilder.cpp|#include "app/editors/QVLabel.h"|]=]
    [=[app/shell/AppRouter.cpp|#include "app/inspector/InspectorView.h"|]=]
    [=[app/shell/AppRouter.cpp|#include "app/settings/SettingsScreenView.h"|]=]
    [=[app/shell/AppRouter.cpp|#include "app/zzz/Zed.h"|"app/zzz/Zed.h"]=]
    [=[app/main.cpp|#include "app/shell/SceneDelegate.h"|]=])

# A tree holding <file> with the include on line 3.
function(make_tree tree file line)
  file(REMOVE_RECURSE "${tree}")
  file(WRITE "${tree}/${file}" "// one file of a tree under test\n#pragma once\n${line}\nint placeholder;\n")
endfunction()

set(case_number 0)
foreach(case IN LISTS cases)
  math(EXPR case_number "${case_number} + 1")
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(GET fields 1 line)
  list(LENGTH fields field_count)
  set(written "")
  if(field_count GREATER 2)
    list(GET fields 2 written)
  endif()
  set(tree "${WORK_DIR}/case${case_number}")
  make_tree("${tree}" "${file}" "${line}")
  tactivo_layer_rule_breaches("${tree}" breaches)
  if(written STREQUAL "")
    if(breaches)
      fail("${file} with '${line}' is allowed, got: ${breaches}")
    endif()
  else()
    list(LENGTH breaches count)
    if(NOT count EQUAL 1)
      fail("${file} with '${line}' is refused once, got: '${breaches}'")
    else()
      string(FIND "${breaches}" "${file}:3: includes ${written}:" at)
      if(at EQUAL -1)
        fail("${file} with '${line}': the breach names file, line and include, got: ${breaches}")
      endif()
    endif()
  endif()
endforeach()

# A file in a folder of the program that no rule names is refused with the
# reason, whatever it includes.
foreach(line IN ITEMS [=[#include "app/shell/AppRouter.h"]=] "#include <QWidget>" "#include <vector>")
  math(EXPR case_number "${case_number} + 1")
  set(tree "${WORK_DIR}/case${case_number}")
  make_tree("${tree}" app/zzz/Zed.h "${line}")
  tactivo_layer_rule_breaches("${tree}" breaches)
  if(NOT breaches STREQUAL "app/zzz/Zed.h: in a folder no rule names: ${TACTIVO_UNPLACED_WHY}")
    fail("app/zzz/Zed.h with '${line}' is refused for its folder, got: '${breaches}'")
  endif()
endforeach()

# Every breach in a tree is listed, not only the first.
set(tree "${WORK_DIR}/several")
make_tree("${tree}" core/model/Tempo.h [=[#include "core/storage/ItemFile.h"]=])
file(WRITE "${tree}/platform/audio/AudioFile.cpp" "#include <QFile>\n#include <vector>\n#include \"core/model/Tempo.h\"\n")
tactivo_layer_rule_breaches("${tree}" breaches)
set(expected
    [=[core/model/Tempo.h:3: includes "core/storage/ItemFile.h"]=]
    [=[platform/audio/AudioFile.cpp:1: includes <QFile>]=]
    [=[platform/audio/AudioFile.cpp:3: includes "core/model/Tempo.h"]=])
list(LENGTH breaches count)
if(NOT count EQUAL 3)
  fail("three breaches in one tree, got: ${breaches}")
endif()
foreach(one IN LISTS expected)
  string(FIND "${breaches}" "${one}" at)
  if(at EQUAL -1)
    fail("breach '${one}' listed, got: ${breaches}")
  endif()
endforeach()

# A configuration stops with an error naming the file and the include; the
# same tree without the breach configures.
set(tree "${WORK_DIR}/configured")
make_tree("${tree}" core/storage/ItemFile.cpp [=[#include "core/engine/ClickEngine.h"]=])
file(WRITE "${tree}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.25)\nproject(LayerProbe LANGUAGES NONE)\n"
                                    "include(\"${rules_module}\")\ntactivo_check_layer_rules(\"\${CMAKE_SOURCE_DIR}\")\n")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${tree}" -B "${tree}/build" RESULT_VARIABLE result
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(FIND "${output}" [=[core/storage/ItemFile.cpp:3: includes "core/engine/ClickEngine.h"]=] at)
if(result EQUAL 0 OR at EQUAL -1)
  fail("a configuration with a breach fails naming it, got ${result}: ${output}")
endif()
file(WRITE "${tree}/core/storage/ItemFile.cpp" "#include \"core/model/Tempo.h\"\n")
file(REMOVE_RECURSE "${tree}/build")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${tree}" -B "${tree}/build" RESULT_VARIABLE result
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  fail("a configuration without a breach succeeds, got ${result}: ${output}")
endif()

# The script form the build runs after an edit fails the same way.
set(tree "${WORK_DIR}/script")
make_tree("${tree}" platform/foundation/Folders.h "#include <QDir>")
execute_process(COMMAND "${CMAKE_COMMAND}" -DTACTIVO_SOURCE_DIR=${tree} -P "${rules_module}" RESULT_VARIABLE result
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(FIND "${output}" "platform/foundation/Folders.h:3: includes <QDir>" at)
if(result EQUAL 0 OR at EQUAL -1)
  fail("the script fails naming the breach, got ${result}: ${output}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
if(failures)
  list(JOIN failures "\n  " listed)
  message(FATAL_ERROR "layer rules:\n  ${listed}")
endif()
message(STATUS "layer rules: ${case_number} cases and the configuration checks passed")
