# Compile settings the engine's code needs wherever it is built: the main project and the
# framework-free tests (tests/portable) both include this.

# The arithmetic written is the arithmetic run: no multiply-add is fused behind the code's back,
# in our code and in the framework's modules alike. MSVC's default /fp:precise does not contract;
# clang-cl's does, so it is told as clang is.
if(MSVC AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(/clang:-ffp-contract=off)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_compile_options(-ffp-contract=off)
endif()
# Eight-lane values only cross between functions built for the same processor.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-psabi>)
endif()
if(ORLENZA_PLAIN_LANES)
    add_compile_definitions(ORLENZA_PLAIN_LANES=1)
endif()
