// SPDX-License-Identifier: GPL-2.0-or-later
// Service names from the broadcast's Service Description Table (SDT): the
// service_name of each service's service_descriptor, and the channel elements
// made of them when no channels.conf gives the channels.
#pragma once

#include <cstddef>
#include <cstdint>

// Takes the services of one sound SDT section (table_id 0x42 or 0x46); the
// first name met for a service_id wins.
void takeServiceSection(const uint8_t* section, int32_t length);

// True once every SDT sub-table seen so far is complete from section 0 to its
// last_section_number and the first SDT section seen has come round again.
bool serviceTableSettled();

// Writes one channel element per named service: those of the actual transport
// stream first, then the others, each in the order in which it was met.
void writeServiceChannels();

// How many services have a name (for tests).
size_t namedServiceCount();

// Forgets every service and sub-table.
void resetServiceNames();
