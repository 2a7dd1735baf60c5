// A faulty extension library: its entry throws what is no standard exception.

#include "OrvixSDK/Extension.h"

ORVIXSDK_EXPORT OrvixSDK::IFunctorConstructorProvider* ORVIXSDK_LIBRARY_ENTRY()
{
    throw 42;
}
