#pragma once
#include <initializer_list>

#include "settings/dati.h"

// Sets each of these text fields to the default the settings file gives its
// key when the key is missing.
void SetTextDefaults(TDati& d, std::initializer_list<QString TDati::*> fields);
