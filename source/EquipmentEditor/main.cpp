#include "EquipmentEditor/ServerMainApplication.h"
#include "Foundation/Faults/StructuredExceptions.h"

#include <exception>

int main(int argc, char** argv)
{
    try {
        installStructuredExceptionHandling();
        ServerMainApplication application;
        return application.init(argc, argv);
    } catch (const std::exception&) {
        return 1;
    }
}
