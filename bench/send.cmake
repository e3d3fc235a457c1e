target_link_libraries(${BENCH_TARGET} PRIVATE tarvo_mail tarvo_platform_core)
