/*
 * Defines the two shared atomic flags, both false at start, and empty members.
 */
#include "updater.h"

std::atomic<bool> Updater::running(false);
std::atomic<bool> Updater::completed(false);

Updater::Updater() { }

Updater::~Updater() { }

// Not built yet.
void Updater::StartUpdating(std::string, std::string, std::string, bool) { }
