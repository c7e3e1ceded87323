#pragma once

#include <QByteArray>

// Start-up of the embedded browser. main() calls PrepareWebEngine() once,
// before the QApplication exists:
//
//   int main(int argc, char **argv)
//   {
//       PrepareWebEngine();
//       QApplication app(argc, argv);
//       ...
//
// It registers the built-in site's URL scheme (Chromium accepts new schemes
// only before it starts), shares OpenGL contexts as WebEngine needs, and
// sets Chromium's command line: no background networking, so the browser
// itself contacts nothing; and, when the program runs as root, no sandbox,
// because Chromium refuses to start its sandbox as root.
void PrepareWebEngine();

// The Chromium command line PrepareWebEngine sets: the flags already in
// QTWEBENGINE_CHROMIUM_FLAGS followed by ours; none is repeated.
QByteArray ChromiumFlagsFor(const QByteArray &existingFlags, bool runningAsRoot);
