#pragma once

#include "tree/pingcontrol.h"
#include "ui/msgtools.h"
#include "web/webenginesetup.h"

#include <QApplication>

#include <benchmark/benchmark.h>

// The main of a benchmark over the main window: offscreen, the browser set
// up as the program does it, no ping threads, message boxes answered by
// script, then the benchmarks registered in the program.
inline int RunWindowBenchmarks(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    PrepareWebEngine();
    QApplication app(argc, argv);
    PingControl::SetEnabled(false);
    MessageBoxScript::Start();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
