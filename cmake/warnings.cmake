# The warnings every target is compiled with beyond -Wall -Wextra (zqproject in the top
# CMakeLists.txt gives them), as errors, in every file: no file is spared one.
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
