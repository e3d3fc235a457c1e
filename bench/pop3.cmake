target_sources(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/mail/DovecotServer.cpp
                                       ${PROJECT_SOURCE_DIR}/tests/mail/MailutilsServer.cpp)
target_link_libraries(${BENCH_TARGET} PRIVATE tarvo_app tarvo_mail tarvo_platform_core)
