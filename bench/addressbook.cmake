target_link_libraries(${BENCH_TARGET} PRIVATE tarvo_compose tarvo_app tarvo_mail tarvo_platform_core)
# The picker's sort compares with the locale's collator.
if(TARVO_GUI)
  target_link_libraries(${BENCH_TARGET} PRIVATE Qt6::Core)
  target_compile_definitions(${BENCH_TARGET} PRIVATE TARVO_BENCH_COLLATOR=1)
endif()
