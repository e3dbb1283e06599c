// String, path and file helpers: formatting, small text conversions, paths,
// profile files and the environment, processes and file-error reports.
// Texts are 8-bit (Windows-1252 where a conversion is needed).  Each concern
// has a header of its own; this one gathers them.
#pragma once

#include <ukit40/environment.h>
#include <ukit40/format.h>
#include <ukit40/libstate.h>
#include <ukit40/messages.h>
#include <ukit40/paths.h>
#include <ukit40/process.h>
#include <ukit40/text.h>
