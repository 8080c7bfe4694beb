# Compile settings shared by every target of ours, and the helpers that make libraries,
# executables and test programs with them.

# Warnings are errors where the compiler is known: in the presets and CI. A plain configure
# leaves them warnings, so that a user's other compiler version or flags, or a compiler's
# false report, never stop a build.
option(ENGINE_WARNINGS_AS_ERRORS "Treat compiler warnings as errors (the presets and CI turn it on)" OFF)

add_library(engine_options INTERFACE)
target_compile_options(engine_options INTERFACE
    -Wall -Wextra $<$<BOOL:${ENGINE_WARNINGS_AS_ERRORS}>:-Werror>
    # The global operator new returns null on exhaustion instead of throwing; make every
    # new-expression test the result before running a constructor.
    -fcheck-new
    # Sized operator delete, as g++ has it by default in C++14 and later: the engine's
    # replaced global operators are then called the same way with either compiler.
    $<$<CXX_COMPILER_ID:Clang>:-fsized-deallocation>)
if(ENGINE_VALIDATE)
    target_compile_definitions(engine_options INTERFACE ENGINE_VALIDATE=1)
endif()

# Sanitizers apply to everything built here, third-party code included, so that
# instrumented and uninstrumented code never mix.
if(ENGINE_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(ENGINE_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT ENGINE_SANITIZE STREQUAL "")
    message(FATAL_ERROR "ENGINE_SANITIZE must be empty, address or thread")
endif()

# Linking through lld when it is installed: it links the test programs and fuzz targets
# about four times faster than the default linker (most of the sanitizer build's link time).
# Without it, or with -DENGINE_USE_LLD=OFF, the compiler's default linker is used.
option(ENGINE_USE_LLD "Link with lld when it is installed" ON)
if(ENGINE_USE_LLD)
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=lld ENGINE_LINKER_LLD_WORKS)
    if(ENGINE_LINKER_LLD_WORKS)
        add_link_options(-fuse-ld=lld)
    endif()
endif()

# The engine, platform and benchmark sources are compiled in batches (a unity build): the
# files of a batch are included one after another into one translation unit, so the headers
# they share are read, and the templates they share instantiated, once per batch instead of
# once per file. The optimiser still sees each function as before; only the front end's work
# is shared.
#
# The rule for authors that unity builds bring: the files of one library may be compiled as one
# translation unit, so every name a source file declares outside a function, including inside
# an unnamed namespace or as static, must be unique within its library, and a file must not
# leave a macro defined (#undef it at the end) nor a using-directive at file scope that makes
# another file's names ambiguous. Name file-local helpers after what they do in that file
# (ReadArchiveHeader, not ReadHeader), or put them in a namespace named after the file.
# Explicit instantiations of the same specialisation in two files of one library clash as
# well. Globals with dynamic initialisation run in the order of their batch's files, which
# is no more an order to rely on than the link order was: a global never reads another
# file's global at initialisation. Building with -DENGINE_UNITY_BATCH=0 puts each library in
# one batch and finds every clash at once; a file still includes what it uses, and
# -DENGINE_UNITY=OFF compiles each file alone, as before. A file with its own compile
# definitions or options is compiled alone by CMake. Batches of 32 cost a fifth less compile
# time than batches of 16 (measured over the engine libraries in one run).
option(ENGINE_UNITY "Compile the engine, platform and benchmark sources in batches (unity build)" ON)
set(ENGINE_UNITY_BATCH 32 CACHE STRING "Engine sources per unity batch (0: a whole library in one batch)")

# Makes the named targets unity builds when ENGINE_UNITY is on.
function(engine_unity_build)
    if(ENGINE_UNITY)
        set_target_properties(${ARGN} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ENGINE_UNITY_BATCH})
        # In a batch GCC takes the included sources for headers and warns that a class declared
        # in a header has a member of a type from a source file's unnamed namespace: harmless.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            foreach(_target IN LISTS ARGN)
                target_compile_options(${_target} PRIVATE -Wno-subobject-linkage)
            endforeach()
        endif()
    endif()
endfunction()

# A static library of engine code. Engine code sees its own tree and the platform
# interface headers, never a platform implementation.
function(engine_library name)
    add_library(${name} STATIC ${ARGN})
    engine_unity_build(${name})
    target_link_libraries(${name} PUBLIC engine_options PlatformInterface)
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/Engine)
    # The implementation is linked, never included.
    target_link_libraries(${name} PRIVATE $<LINK_ONLY:PlatformLinux>)
endfunction()

# Every program links the replaced global allocation operators (an object library, so
# the linker cannot drop them) and the platform implementation for this machine.
function(engine_link_program name)
    target_link_libraries(${name} PRIVATE EngineGlobalNew PlatformLinux engine_options)
endfunction()

function(engine_executable name)
    add_executable(${name} ${ARGN})
    engine_link_program(${name})
endfunction()
