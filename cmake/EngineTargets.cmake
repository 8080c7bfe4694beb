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

# A static library of engine code. Engine code sees its own tree and the platform
# interface headers, never a platform implementation.
function(engine_library name)
    add_library(${name} STATIC ${ARGN})
    target_link_libraries(${name} PUBLIC engine_options PlatformInterface)
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/Engine)
    # The implementation is linked, never included: PlatformLinux exports only the
    # interface headers.
    target_link_libraries(${name} PRIVATE PlatformLinux)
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
