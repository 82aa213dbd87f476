# Checks that every module includes only headers of its own module or of modules below it.
#
#   cmake -DROOT=<source tree> -P cmake/CheckLayering.cmake
#
# The order, lowest first: one string a layer, its modules apart by spaces; the modules of one
# layer may include each other. Tests follow the rule of the module they test.
set(QM_LAYERS
  "testing"
  "Platform/Core"
  "Platform/Defaults Platform/Store Platform/Pasteboard Platform/Desktop Platform/Input Platform/Cloud Platform/Updater Platform/CrashReport"
  "QuillmarKit"
  "SmartListCore SmartListKit QmCloudKit PanelKit HUDKit CustomTransitionSegue NotchWarningKit Sysctl AutoStartKit NetworkMonitorKit SystemMessageKit AppKitExtensions"
  "Quillmar/Common"
  "Quillmar/Capture"
  "Quillmar/Browser"
  "Quillmar/Panel"
  "Quillmar/SmartLists Quillmar/Sync Quillmar/Settings"
  "Quillmar/App"
  "Quillmar LoginLauncher CloudServer bench fuzz")
# Folders of the tree that hold no code of the program:
set(QM_IGNORED_DIRS build cmake scripts .ci .git)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P CheckLayering.cmake")
endif()

# The layer of every module, and the modules longest first, so that "Quillmar/App" is found
# before "Quillmar".
set(_modules)
set(_rank 0)
foreach(layer IN LISTS QM_LAYERS)
  separate_arguments(_members UNIX_COMMAND "${layer}")
  foreach(m IN LISTS _members)
    set(_layer_${m} ${_rank})
    list(APPEND _modules ${m})
  endforeach()
  math(EXPR _rank "${_rank} + 1")
endforeach()
# Sort by descending length.
set(_sorted)
foreach(len RANGE 40 1 -1)
  foreach(m IN LISTS _modules)
    string(LENGTH "${m}" _l)
    if(_l EQUAL len)
      list(APPEND _sorted ${m})
    endif()
  endforeach()
endforeach()

function(_module_of path out)
  foreach(m IN LISTS _sorted)
    if(path STREQUAL m OR path MATCHES "^${m}/")
      set(${out} ${m} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE _files RELATIVE "${ROOT}" LIST_DIRECTORIES false
  "${ROOT}/*.cpp" "${ROOT}/*.h" "${ROOT}/*.hpp" "${ROOT}/*.cc")
set(_errors 0)
foreach(f IN LISTS _files)
  set(_skip FALSE)
  foreach(d IN LISTS QM_IGNORED_DIRS)
    if(f MATCHES "^${d}/" OR f MATCHES "/${d}/CMakeFiles/" OR f MATCHES "_autogen/")
      set(_skip TRUE)
    endif()
  endforeach()
  if(f MATCHES "^build" OR f MATCHES "/build/")
    set(_skip TRUE)
  endif()
  if(_skip)
    continue()
  endif()
  _module_of("${f}" _from)
  if(_from STREQUAL "")
    message("layering: ${f}: its folder is in no layer (add the module to cmake/CheckLayering.cmake)")
    math(EXPR _errors "${_errors} + 1")
    continue()
  endif()
  set(_from_rank ${_layer_${_from}})
  file(STRINGS "${ROOT}/${f}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line IN LISTS _includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" _inc "${line}")
    if(NOT _inc MATCHES "/")
      continue() # a file beside it, a generated moc file
    endif()
    _module_of("${_inc}" _to)
    if(_to STREQUAL "")
      continue() # not a header of the tree
    endif()
    if(${_layer_${_to}} GREATER ${_from_rank})
      message("layering: ${f} (${_from}) includes \"${_inc}\" of ${_to}, a module above it")
      math(EXPR _errors "${_errors} + 1")
    endif()
  endforeach()
endforeach()

if(_errors GREATER 0)
  message(FATAL_ERROR "layering: ${_errors} include(s) against the module order")
endif()
message("layering: every include follows the module order")
