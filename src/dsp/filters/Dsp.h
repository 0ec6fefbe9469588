#pragma once

// Every design of the filter layer.
#include "Bessel.h"
#include "Butterworth.h"
#include "Catalogue.h"
#include "ChebyshevI.h"
#include "ChebyshevII.h"
#include "Custom.h"
#include "Elliptic.h"
#include "FilterDesign.h"
#include "Legendre.h"
#include "RBJ.h"
