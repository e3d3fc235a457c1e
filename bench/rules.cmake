target_link_libraries(${BENCH_TARGET} PRIVATE tarvo_app)
