# The warnings every target is compiled with beyond -Wall -Wextra (zqproject in the top
# CMakeLists.txt gives them), and the files that are still spared one of them until they are
# clean. A file comes off its list when it compiles without the -Wno- option; nothing new goes on.
#
# -Wshadow: a parameter or local that hides a member, a parameter or an outer local is the wrong
#   variable read one day. g++ counts a constructor's parameter named as a member, clang does not.
# -Wconversion: an implicit conversion that can lose a value (64 to 32 bits on the host, 32 to 16
#   for a selector, an int into a byte). The 16-bit build's natural int (NatInt) narrows through
#   explicit casts, where the original platform truncates on purpose, so it needs no exception.
# -Wsign-conversion: an implicit change of sign (part of clang's -Wconversion, separate in g++):
#   a negative int becoming a huge size or a wrapped guest offset. Most findings are an int index
#   into a container; the fix is to say the conversion once where the index is made.
set(ZQ_WARNINGS shadow conversion sign-conversion)

# Spared -Wshadow (all but live_test.cpp for g++ alone). The first group includes dump/spinner.h
# (UiSpinner's constructor parameter is named as its member), most through dump/uidmp.h; the
# second has gtest's parameter-name lambdas, whose parameter `info` shadows the one of the
# function INSTANTIATE_TEST_SUITE_P declares (name it otherwise: `test`).
set(ZQ_PENDING_shadow
    dump/spinner.cpp dump/uidmp.cpp selector/uisel.cpp plugin/state.cpp
    tests/plugin/state_test.cpp tests/dump/spinner_test.cpp
    bench/search_bench.cpp bench/codepane_bench.cpp bench/dump_bench.cpp bench/live_bench.cpp
    bench/script_bench.cpp
    tests/dump/search_test.cpp tests/dump/uidmp_test.cpp
    tests/input/inputbox_test.cpp)

# Spared -Wconversion (in clang that spares -Wsign-conversion too).
set(ZQ_PENDING_conversion)

# Spared -Wsign-conversion. The 16-bit build of input/inputbox.h sets a 16-bit length to -1 in
# the three files that include it.
set(ZQ_PENDING_sign-conversion
    dump/uidmp.cpp host/common/files.cpp host/live/gdbclient.cpp host/live/gdbpacket.cpp
    host/script/commands.cpp host/script/savetarget.cpp host/script/script.cpp
    host/terminal/signalguard.cpp
    input/inputbox.cpp selector/uisel.cpp tests/input/inputbox_test.cpp
    tests/dump/search_test.cpp tests/dump/uidmp_test.cpp)

# The targets declared in `dir` and the folders below it.
function(zq_targets_under out dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    zq_targets_under(more ${sub})
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# zq_spare_pending_files(): once every target is declared, gives each listed file, in every
# target that compiles it, -Wno-<warning> for each warning it is spared.
function(zq_spare_pending_files)
  zq_targets_under(targets ${CMAKE_SOURCE_DIR})
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    foreach(source ${sources})
      if(source MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE path)
      cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE file)
      foreach(warning ${ZQ_WARNINGS})
        if(NOT file IN_LIST ZQ_PENDING_${warning})
          continue()
        endif()
        get_property(options SOURCE ${path} TARGET_DIRECTORY ${target} PROPERTY COMPILE_OPTIONS)
        if(NOT "-Wno-${warning}" IN_LIST options)
          set_property(SOURCE ${path} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS
                       -Wno-${warning})
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()
