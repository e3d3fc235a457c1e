if(TARVO_GUI)
  target_link_libraries(${BENCH_TARGET} PRIVATE tarvo_widgets tarvo_platform_ui tarvo_platform_core Qt6::Widgets)
endif()
