#pragma once
// The kiosk office's own exception class.
#include "Exceptions.h"

TERVANE_EXCEPTION(EKioskOffice, Exception)
