# Builds the engine's Lua 5.2 from Debian's source package as a static library compiled
# as C++. The engine's configuration differs from the stock one: numbers are 32-bit
# floats (strtof, a 7-significant-digit text form, the float forms of the math
# functions, which also makes math.modf take a float pointer), LUA_IDSIZE is 120, and errors
# of __gc finalizers are dropped instead of re-raised.
# Compiled as C++, lua_error unwinds with an exception, so engine functions called from
# scripts run the destructors of their locals when they raise an error.

set(_lua_src "${ENGINE_LUA_SOURCE_DIR}/src")
if(NOT EXISTS "${_lua_src}/lua.h")
    message(FATAL_ERROR "Lua 5.2 source not found in ${ENGINE_LUA_SOURCE_DIR}: run tools/setup.sh first")
endif()

set(_lua_out "${CMAKE_BINARY_DIR}/lua52")
file(GLOB _lua_files RELATIVE "${_lua_src}" "${_lua_src}/*.c" "${_lua_src}/*.h")
list(REMOVE_ITEM _lua_files lua.c luac.c luaconf.h)

set(_lua_sources "")
foreach(_f IN LISTS _lua_files)
    if(_f STREQUAL "lgc.c" OR _f STREQUAL "ltable.c")
        string(REGEX REPLACE "\\.c$" ".cpp" _dst "${_f}")
        list(APPEND _lua_sources "${_lua_out}/${_dst}") # edited below
    elseif(_f MATCHES "\\.c$")
        string(REGEX REPLACE "\\.c$" ".cpp" _dst "${_f}")
        configure_file("${_lua_src}/${_f}" "${_lua_out}/${_dst}" COPYONLY)
        list(APPEND _lua_sources "${_lua_out}/${_dst}")
    else()
        configure_file("${_lua_src}/${_f}" "${_lua_out}/${_f}" COPYONLY)
    endif()
endforeach()

# Rewrite the number configuration of luaconf.h; each edit must match exactly once.
file(READ "${_lua_src}/luaconf.h" _conf)
function(_lua_conf_edit pattern replacement)
    string(REGEX MATCHALL "${pattern}" _hits "${_conf}")
    list(LENGTH _hits _n)
    if(NOT _n EQUAL 1)
        message(FATAL_ERROR "luaconf.h: expected one match of '${pattern}', found ${_n}")
    endif()
    string(REGEX REPLACE "${pattern}" "${replacement}" _new "${_conf}")
    set(_conf "${_new}" PARENT_SCOPE)
endfunction()
_lua_conf_edit("#define LUA_NUMBER_DOUBLE\n" "#define LUA_NUMBER_FLOAT\n")
_lua_conf_edit("#define LUA_NUMBER[ \t]+double\n" "#define LUA_NUMBER\tfloat\n")
_lua_conf_edit("#define LUA_NUMBER_SCAN[ \t]+\"%lf\"" "#define LUA_NUMBER_SCAN\t\t\"%f\"")
_lua_conf_edit("#define LUA_NUMBER_FMT[ \t]+\"%\\.14g\"" "#define LUA_NUMBER_FMT\t\t\"%.7g\"")
_lua_conf_edit("#define l_mathop\\(x\\)[ \t]+\\(x\\)" "#define l_mathop(x)\t\t(x##f)")
_lua_conf_edit("#define lua_str2number\\(s,p\\)[ \t]+strtod" "#define lua_str2number(s,p)\tstrtof")
_lua_conf_edit("#define lua_strx2number\\(s,p\\)[ \t]+strtod" "#define lua_strx2number(s,p)\tstrtof")
_lua_conf_edit("#define LUA_IDSIZE[ \t]+60" "#define LUA_IDSIZE\t120")
# The stock conversion to unsigned works modulo 2^32 in lua_Number arithmetic, which in
# float (and with C++'s float overload of floor) loses the low bits: do it in double, where
# every float and every 32-bit result is exact.
_lua_conf_edit("without modifying the main part of the file.\n\\*/\n" "without modifying the main part of the file.
*/
#include <math.h>
#define lua_number2unsigned(i,n) ((i)=(lua_Unsigned)((double)(n) - floor((double)(n) / 4294967296.0) * 4294967296.0))
")
file(WRITE "${_lua_out}/luaconf.h.new" "${_conf}")
configure_file("${_lua_out}/luaconf.h.new" "${_lua_out}/luaconf.h" COPYONLY)

# Errors of __gc finalizers are dropped, as the engine drops every script error. Stock 5.2
# re-raises them from whatever allocation ran the collector; when that is an API call the
# engine makes outside a protected call (a collection it asks for, a string it pushes), the
# error has no handler and the process ends. The failing finalizer's error object is popped
# and the finalizers after it still run.
file(READ "${_lua_src}/lgc.c" _gc)
set(_gc_rethrow [=[
    if (status != LUA_OK && propagateerrors) {  /* error while running __gc? */
      if (status == LUA_ERRRUN) {  /* is there an error object? */
        const char *msg = (ttisstring(L->top - 1))
                            ? svalue(L->top - 1)
                            : "no message";
        luaO_pushfstring(L, "error in __gc metamethod (%s)", msg);
        status = LUA_ERRGCMM;  /* error in __gc metamethod */
      }
      luaD_throw(L, status);  /* re-throw error */
    }
]=])
set(_gc_drop [=[
    (void)propagateerrors;
    if (status != LUA_OK)  /* a failing finalizer: drop its error object */
      L->top--;
]=])
string(FIND "${_gc}" "${_gc_rethrow}" _gc_at)
if(_gc_at EQUAL -1)
    message(FATAL_ERROR "lgc.c: the re-raise of finalizer errors was not found")
endif()
string(REPLACE "${_gc_rethrow}" "${_gc_drop}" _gc "${_gc}")
file(WRITE "${_lua_out}/lgc.cpp.new" "${_gc}")
configure_file("${_lua_out}/lgc.cpp.new" "${_lua_out}/lgc.cpp" COPYONLY)

# The array part's index test subtracts 1 from a signed int key: a script constant of
# -2147483648 overflows it (undefined behaviour). The same test in unsigned arithmetic.
file(READ "${_lua_src}/ltable.c" _table)
set(_table_test "if (cast(unsigned int, key-1) < cast(unsigned int, t->sizearray))")
string(FIND "${_table}" "${_table_test}" _table_at)
if(_table_at EQUAL -1)
    message(FATAL_ERROR "ltable.c: the array part's index test was not found")
endif()
string(REPLACE "${_table_test}" "if (cast(unsigned int, key) - 1u < cast(unsigned int, t->sizearray))" _table "${_table}")
string(REPLACE "return &t->array[key-1];" "return &t->array[cast(unsigned int, key) - 1u];" _table "${_table}")
file(WRITE "${_lua_out}/ltable.cpp.new" "${_table}")
configure_file("${_lua_out}/ltable.cpp.new" "${_lua_out}/ltable.cpp" COPYONLY)

# Debian's build generates this header; the engine sets its own module paths, so the
# multiarch name only fills Lua's unused default C path.
set(_lua_arch "${CMAKE_LIBRARY_ARCHITECTURE}")
if(NOT _lua_arch)
    set(_lua_arch "${CMAKE_SYSTEM_PROCESSOR}-linux-gnu")
endif()
file(WRITE "${_lua_out}/lua5.2-deb-multiarch.h.new" "#define DEB_HOST_MULTIARCH \"${_lua_arch}\"\n")
configure_file("${_lua_out}/lua5.2-deb-multiarch.h.new" "${_lua_out}/lua5.2-deb-multiarch.h" COPYONLY)

add_library(lua52 STATIC ${_lua_sources})
target_include_directories(lua52 SYSTEM PUBLIC "${_lua_out}")
target_compile_definitions(lua52 PUBLIC LUA_USE_POSIX LUA_USE_STRTODHEX LUA_USE_AFORMAT LUA_USE_LONGLONG)
# Third-party code: its own warnings are not ours to fix.
target_compile_options(lua52 PRIVATE -w)
target_link_libraries(lua52 PUBLIC m)
# Lua turns numbers into integers with a plain cast and then checks that the integer gives the
# number back; for a number out of the integer's range the cast is undefined in C++, though on
# the machines the engine runs on it yields a value that fails the check, as Lua expects.
# Clang's undefined-behaviour sanitizer checks such casts (g++'s does not), so it leaves Lua's
# own code out of that one check.
if(ENGINE_SANITIZE STREQUAL "address" AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(lua52 PRIVATE -fno-sanitize=float-cast-overflow)
endif()
