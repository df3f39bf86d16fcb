# Include rules between the layers of the tree. The layers point one way
# (model below storage below the engine, the engine's render room and its
# inspector's event store below the rest of it, the engine below MIDI below the
# hosts, platform below core below the program; in the program the store below
# the effects below the keyboard below the screens, below the editors, the
# documents and the inspector, of which only the inspector uses another's kit
# (the editors'), below the settings below the shell, and every folder of the
# program has its place among them) and the layers the audio side and the
# plug-in use stay Qt-free.
# A separate include root per layer would not catch Qt, nor includes written
# relative to the including file, so the #include lines are scanned instead.
#
# Included from CMakeLists.txt: tactivo_check_layer_rules(<root>) stops the
# configuration at the first breach. Run as a script (the build does, so an
# edit is caught without a new configuration):
#   cmake -DTACTIVO_SOURCE_DIR=<root> -P TactivoLayerRules.cmake

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# Each rule: the files it binds, what their includes may not name, and why.
# An include is matched by its path from the root, "Qt" by the name written
# between angle brackets; "only:<pattern>" refuses every file of the layer
# folders that the pattern does not match (system headers stay allowed).
set(TACTIVO_LAYER_RULES
    "^core/model/" "^core/(storage|engine|host)/" "the model sits below storage and the engine"
    "^core/storage/" "^core/(engine|host)/" "storage sits below the engine"
    "^core/engine/render/" "only:^core/(engine/render|model)/|^platform/audio/(PCMBuffer|AudioFormat)\\.h$"
    "the render side reads only its own room, the model and sample buffers"
    "^core/engine/inspector/" "^core/engine/([^/]+$|render/)" "the inspector's event store sits below the rest of the engine"
    "^core/engine/" "^core/(midi|host)/" "the engine sits below MIDI and the hosts"
    "^core/midi/" "^core/host/" "MIDI sits below the hosts"
    "^(core|platform/(foundation|audio|midi)|app/(store|effects))/" "Qt" "this layer is Qt-free"
    "^core/" "^app/" "core does not depend on the program"
    "^platform/" "^(core|app)/" "the platform layer sits below core and the program"
    "^app/store/" "only:^(core|platform|app/store)/" "the store sits below the rest of the program"
    "^app/effects/" "only:^(core|platform|app/(store|effects))/" "the effects sit on the store alone"
    "^app/keyboard/" "only:^(core|platform|app/(store|effects|keyboard))/" "key handling sits below the screens"
    "^app/screens/" "only:^(core|platform|app/(store|effects|keyboard|screens))/"
    "the screens sit below the editors, the documents, the inspector and the shell"
    "^app/editors/" "only:^(core|platform|app/(store|effects|keyboard|screens|editors))/"
    "an editor is built from the screens' widgets, never from a document, the inspector, the settings or the shell"
    "^app/documents/" "only:^(core|platform|app/(store|effects|keyboard|screens|documents))/"
    "a document's screen is built from the screens' widgets, never from an editor, the inspector or the shell"
    "^app/inspector/" "only:^(core|platform|app/(store|effects|keyboard|screens|editors|inspector))/"
    "the inspector is built from the screens' widgets and the editor kit, never from a document or the shell"
    "^app/settings/" "only:^(core|platform|app/(store|effects|keyboard|screens|editors|documents|inspector|settings))/"
    "the settings page links to every screen below the shell, never to the shell"
    "^app/shell/" "only:^(core|platform|app/(store|effects|keyboard|screens|editors|documents|inspector|settings|shell))/"
    "the shell sees every layer of the program, and nothing that has no place among them")

# A file in a folder under these that no rule binds has no place among the
# layers yet: it is refused until a rule gives it one.
set(TACTIVO_PLACED_FOLDERS "^app/[^/]+/")
set(TACTIVO_UNPLACED_WHY "a new folder of the program is refused until the include rules give it its place")

set(TACTIVO_LAYER_FOLDERS core platform app)
set(TACTIVO_LAYER_EXTENSIONS h hh hpp hxx c cc cpp cxx ipp inl tpp)

function(_tactivo_layer_patterns root result)
  set(patterns)
  foreach(folder IN LISTS TACTIVO_LAYER_FOLDERS)
    foreach(extension IN LISTS TACTIVO_LAYER_EXTENSIONS)
      list(APPEND patterns "${root}/${folder}/*.${extension}")
    endforeach()
  endforeach()
  set(${result} "${patterns}" PARENT_SCOPE)
endfunction()

# The root-relative files the rules look at.
function(tactivo_layer_files root result)
  _tactivo_layer_patterns("${root}" patterns)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${root}" ${patterns})
  list(SORT files)
  set(${result} "${files}" PARENT_SCOPE)
endfunction()

# The path from the root that an include names: quoted includes are looked up
# next to the including file first, as the compiler does.
function(_tactivo_included_path root file delimiter name result)
  get_filename_component(folder "${file}" DIRECTORY)
  set(path "${name}")
  if(delimiter STREQUAL "\"" AND (name MATCHES "^\\.\\.?/" OR EXISTS "${root}/${folder}/${name}"))
    set(path "${folder}/${name}")
  endif()
  cmake_path(NORMAL_PATH path)
  set(${result} "${path}" PARENT_SCOPE)
endfunction()

function(_tactivo_line_number root file text result)
  file(READ "${root}/${file}" content)
  string(FIND "${content}" "${text}" position)
  string(SUBSTRING "${content}" 0 ${position} before)
  string(REGEX MATCHALL "\n" breaks "${before}")
  list(LENGTH breaks count)
  math(EXPR line "${count} + 1")
  set(${result} ${line} PARENT_SCOPE)
endfunction()

# Sets <result> to one line per breach ("file:line: includes <name>: why", or
# "file: in a folder no rule names: why").
function(tactivo_layer_rule_breaches root result)
  tactivo_layer_files("${root}" files)
  list(LENGTH TACTIVO_LAYER_RULES rule_fields)
  math(EXPR last_rule "${rule_fields} / 3 - 1")
  list(JOIN TACTIVO_LAYER_FOLDERS "|" tree_folders)
  set(tree_folders "(${tree_folders})")
  set(breaches)
  foreach(file IN LISTS files)
    set(rules)
    foreach(index RANGE ${last_rule})
      math(EXPR field "${index} * 3")
      list(GET TACTIVO_LAYER_RULES ${field} binds)
      if(file MATCHES "${binds}")
        list(APPEND rules ${index})
      endif()
    endforeach()
    if("${rules}" STREQUAL "")
      if(file MATCHES "${TACTIVO_PLACED_FOLDERS}")
        list(APPEND breaches "${file}: in a folder no rule names: ${TACTIVO_UNPLACED_WHY}")
      endif()
      continue()
    endif()
    file(STRINGS "${root}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(text IN LISTS lines)
      if(NOT text MATCHES "#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"]")
        continue()
      endif()
      set(delimiter "${CMAKE_MATCH_1}")
      set(name "${CMAKE_MATCH_2}")
      _tactivo_included_path("${root}" "${file}" "${delimiter}" "${name}" path)
      foreach(index IN LISTS rules)
        math(EXPR field "${index} * 3 + 1")
        list(GET TACTIVO_LAYER_RULES ${field} forbidden)
        math(EXPR field "${index} * 3 + 2")
        list(GET TACTIVO_LAYER_RULES ${field} why)
        if(forbidden STREQUAL "Qt")
          set(breach FALSE)
          if(delimiter STREQUAL "<" AND name MATCHES "^Q")
            set(breach TRUE)
          endif()
        elseif(forbidden MATCHES "^only:(.*)$")
          set(allowed "${CMAKE_MATCH_1}")
          set(breach FALSE)
          if(path MATCHES "^${tree_folders}/" AND NOT path MATCHES "${allowed}")
            set(breach TRUE)
          endif()
        elseif(path MATCHES "${forbidden}")
          set(breach TRUE)
        else()
          set(breach FALSE)
        endif()
        if(breach)
          if(delimiter STREQUAL "<")
            set(written "<${name}>")
          else()
            set(written "\"${name}\"")
          endif()
          _tactivo_line_number("${root}" "${file}" "${text}" line)
          list(APPEND breaches "${file}:${line}: includes ${written}: ${why}")
          break()
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${result} "${breaches}" PARENT_SCOPE)
endfunction()

function(tactivo_check_layer_rules root)
  tactivo_layer_rule_breaches("${root}" breaches)
  if(breaches)
    list(JOIN breaches "\n  " listed)
    message(FATAL_ERROR "Include rules between layers broken:\n  ${listed}")
  endif()
endfunction()

# A target <name> that checks the rules again whenever a file of the layers
# changes or appears; make the libraries depend on it.
function(tactivo_layer_rules_target name root)
  _tactivo_layer_patterns("${root}" patterns)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${patterns})
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${name}.checked")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND "${CMAKE_COMMAND}" "-DTACTIVO_SOURCE_DIR=${root}" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS ${files} "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    COMMENT "Checking the include rules between layers"
    VERBATIM)
  add_custom_target(${name} DEPENDS "${stamp}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT TACTIVO_SOURCE_DIR)
    message(FATAL_ERROR "usage: cmake -DTACTIVO_SOURCE_DIR=<root> -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  tactivo_check_layer_rules("${TACTIVO_SOURCE_DIR}")
endif()
