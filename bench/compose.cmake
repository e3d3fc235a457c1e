target_link_libraries(${BENCH_TARGET} PRIVATE tarvo_compose tarvo_app tarvo_mail tarvo_platform_core)
