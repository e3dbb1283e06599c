// Everything of the foundation library.
#pragma once

#include <ukit40/archive.h>
#include <ukit40/comlite.h>
#include <ukit40/decconv.h>
#include <ukit40/errorinfo.h>
#include <ukit40/features.h>
#include <ukit40/geometry.h>
#include <ukit40/projectitems.h>
#include <ukit40/regexp.h>
#include <ukit40/registry.h>
#include <ukit40/scan.h>
#include <ukit40/strutil.h>
#include <ukit40/textfiles.h>
#include <ukit40/timeunits.h>
#include <ukit40/vhdltypes.h>
