#pragma once
// The file API of the host layer, in one header: every workstation file the
// programs open, read, write, replace, rename or remove goes through these
// free functions, which make their system calls through one table
// (file_system_calls.h).
//  - host_file_open.h: the one open (OpenFile and its policy), UniqueFd,
//    UniqueDir;
//  - host_file_modes.h: the bits of each file by its role (FileRole,
//    ModeFor), the umask, the read-only attribute;
//  - host_file_replace.h: replacing and appending (identities, temporaries
//    and their sweep, publishing a whole file under its name);
//  - host_file_streams.h: files read whole or in part, streams over open
//    files and written behind, syncing;
//  - host_file_status.h: status, listing, copy, move, link, remove, folders,
//    last-write times.
#include "platform/host_file_modes.h"
#include "platform/host_file_open.h"
#include "platform/host_file_replace.h"
#include "platform/host_file_status.h"
#include "platform/host_file_streams.h"
