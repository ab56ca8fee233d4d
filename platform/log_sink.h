// Internal hook behind the log stand-in. Not exported from the shared library:
// tests and the command-line tool link the core statically and install a sink
// to see every message (all levels; REDEYE_LOG_LEVEL filters only the default
// standard-error sink).
#ifndef REDEYE_PLATFORM_LOG_SINK_H
#define REDEYE_PLATFORM_LOG_SINK_H

#include "platform/hilog.h"

// text: the formatted message with the "{public}" markers removed.
using LogSinkFn = void (*)(void* pContext, LogLevel level, const HiLogLabel& label, const char* text);

// Installs a sink that receives the messages of minLevel and above (the
// others are not even formatted); a null function restores the default
// standard-error sink.
void SetLogSink(LogSinkFn pSink, void* pContext, LogLevel minLevel = LogLevel::Debug);

// Writes one message the way the default sink does:
// "<L> D002100 RedeyeRemove: <text>" plus a line feed unless text ends in one.
void WriteLogLine(LogLevel level, const HiLogLabel& label, const char* text);

// The letter a log line starts with: D, I, W, E or F.
char LogLevelLetter(LogLevel level);

// The lowest level the default sink writes, from REDEYE_LOG_LEVEL
// (debug, info, warn, error, none; unset or unknown means info).
// Returns Fatal + 1 for "none".
int DefaultLogThreshold();

#endif
