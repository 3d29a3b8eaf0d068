# The engine's own sources, standard C++ only: part of the shared code, and built alone for the
# framework-free tests (tests/portable).
set(ORLENZA_ENGINE_SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/Kernels.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ScalarMaths.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/targets/Avx2.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/targets/Avx512.cpp")
