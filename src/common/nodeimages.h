#pragma once

// Indexes into the program's image list (tree nodes, tabs, commands).
namespace NodeImage {
constexpr int IdCard = 15;
constexpr int ConnectionsSection = 17;
constexpr int Folder = 19;
constexpr int IdCardsSection = 20;
constexpr int ServerIdle = 21;    // no answer, or no answer yet
constexpr int ServerSession = 22; // a session window is open
constexpr int ServerAnswering = 36;
} // namespace NodeImage
