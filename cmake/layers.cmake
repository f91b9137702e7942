# The include table: which folders the files of each folder may include, and the few files
# that may reach further than their folder. It is written here once. The build makes each
# system layer's include root from it (a target sees only the folders its row names), and
# writes it out as a plain text file that layers.IncludeTableTest checks every `#include "..."`
# of the tree against.
#
# A folder key may be nested (host/common): a file belongs to the row of the longest folder key
# that is a prefix of its path. Every folder with sources needs a row. A row names folders as
# includes write them, and a folder it names allows the folders nested in it too: `host` allows
# "host/common/x.h", `host/common` does not allow "host/x.h".

set(ZQ_INCLUDE_FOLDERS)

# zq_folder_row(FOLDER MAY_INCLUDE...): the folders FOLDER's files may include.
macro(zq_folder_row folder)
  list(APPEND ZQ_INCLUDE_FOLDERS ${folder})
  set(ZQ_MAY_INCLUDE_${folder} ${ARGN})
endmacro()

# zq_file_row(FILE ALSO_INCLUDES...): folders one file may include beyond its folder's row. A
# header's extra folders are in the include root of every folder that may include the header
# (its includers compile it); a source file's are in an include root of its own.
set(ZQ_INCLUDE_FILES)
macro(zq_file_row file)
  list(APPEND ZQ_INCLUDE_FILES ${file})
  set(ZQ_ALSO_INCLUDES_${file} ${ARGN})
endmacro()

# The system, lowest first: each layer may include itself and the ones above it.
zq_folder_row(api      api)
zq_folder_row(base     api base)
# The rules the plug-in and the debugger both follow (the pattern grammar, the access byte's
# words, the descriptor answers, the alias, the byte-run read and the search's scanner): headers
# over a platform and a width given as template arguments, compiled by the plug-in's layers in
# its build's width and by the host for both. They stand on api/ alone, so that the host can
# compile them.
zq_folder_row(rules    api rules)
zq_folder_row(ui       api base ui)
zq_folder_row(target   api base rules ui target)
zq_folder_row(input    api base rules ui target input)
zq_folder_row(dump     api base rules ui target input dump)
zq_folder_row(selector api base rules ui target input dump selector)
zq_folder_row(plugin   api base rules ui target input dump selector plugin)

# The platform the system runs on, and the debugger that loads it.
zq_folder_row(machine  api machine)

# The debugger by job (host/CMakeLists.txt), lowest first: each folder may include itself and
# the folders of its row; world, loader, debuggee and terminal do not see each other, and the
# top, host/ (main and the session that joins the terminal and the debugger), sees them all.
zq_folder_row(host/common   api host/common)
zq_folder_row(host/world    api host/common host/world machine)
zq_folder_row(host/loader   api host/common host/loader)
zq_folder_row(host/debuggee api host/common host/debuggee machine)
zq_folder_row(host/terminal host/common host/terminal machine)
zq_folder_row(host/live     host/common host/debuggee host/live machine)
zq_folder_row(host/debugger api host/common host/world host/loader host/debuggee host/live
                            host/debugger machine)
zq_folder_row(host/script   api host/common host/world host/loader host/debuggee host/live
                            host/debugger host/script machine rules)
zq_folder_row(host          api machine host)

# Tests and benchmarks include what they test.
set(zq_everything api base rules ui target input dump selector plugin machine host tests bench)
zq_folder_row(tests    ${zq_everything})
zq_folder_row(bench    ${zq_everything})
unset(zq_everything)

# The system's one meeting point with the machine that carries it: only this file's include
# root holds machine/, so that any other system file that includes a machine header fails to
# compile.
zq_file_row(base/platform.cpp machine)

# The table as the include-table test reads it: "folder FOLDER: MAY_INCLUDE..." and
# "file FILE: ALSO_INCLUDES..." lines.
function(zq_write_include_table path)
  set(text "# Generated from cmake/layers.cmake.\n")
  foreach(folder ${ZQ_INCLUDE_FOLDERS})
    list(JOIN ZQ_MAY_INCLUDE_${folder} " " to)
    string(APPEND text "folder ${folder}: ${to}\n")
  endforeach()
  foreach(file ${ZQ_INCLUDE_FILES})
    list(JOIN ZQ_ALSO_INCLUDES_${file} " " to)
    string(APPEND text "file ${file}: ${to}\n")
  endforeach()
  file(GENERATE OUTPUT ${path} CONTENT "${text}")
endfunction()

# The folders an include root for FOLDER's files holds: its row, and the extra folders of the
# headers it may include.
function(zq_folder_root_folders out folder)
  if(NOT DEFINED ZQ_MAY_INCLUDE_${folder})
    message(FATAL_ERROR "folder ${folder} has no row in cmake/layers.cmake")
  endif()
  set(folders ${ZQ_MAY_INCLUDE_${folder}})
  foreach(file ${ZQ_INCLUDE_FILES})
    get_filename_component(ext ${file} LAST_EXT)
    get_filename_component(dir ${file} DIRECTORY)
    if(ext STREQUAL ".h" AND dir IN_LIST ZQ_MAY_INCLUDE_${folder})
      list(APPEND folders ${ZQ_ALSO_INCLUDES_${file}})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(${out} ${folders} PARENT_SCOPE)
endfunction()
