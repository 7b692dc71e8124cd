#pragma once
// Helpers for the lists of files the main window offers and takes: the menu
// texts of the recent-file list and the pictures in dropped folders.

#include <QStringList>

// One menu text per path: the file name, and where two entries share a name,
// the name followed by its folder ("m13.fits — /data/2026-12-01").
QStringList RecentFileLabels(const QStringList& paths);

// Dropped paths with every folder replaced by the pictures directly inside it
// (files whose ending the open dialog lists), sorted by name.
QStringList ExpandDroppedFolders(const QStringList& paths);
