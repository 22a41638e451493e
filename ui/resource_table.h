// The program's resources as one table, which the application object hands to the
// framework.
#pragma once

#include "framework/dialog/resources.h"

const ResourceTable& ConverterResources();
