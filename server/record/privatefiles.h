// The recorder's folder and files kept to their owner: they hold every station's flights.
#pragma once

#include <string>

// Makes dir (and any folder above it that is missing); dir itself, when made here, is its owner's alone
// (0700). False with the reason.
bool MakePrivateFolder(const std::string& dir, std::string& error);
// Creates path, empty and its owner's alone (0600), unless it exists. False with the reason.
bool MakePrivateFile(const std::string& path, std::string& error);
// Takes the group's and others' access from an existing folder or file; one that is not there, or cannot
// be changed (another user's), is left as it is.
void KeepPrivate(const std::string& path);
