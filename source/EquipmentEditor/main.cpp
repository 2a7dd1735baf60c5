#include "EquipmentEditor/ServerMainApplication.h"

#include <exception>

int main(int argc, char** argv)
{
    try {
        ServerMainApplication application;
        return application.init(argc, argv);
    } catch (const std::exception&) {
        return 1;
    }
}
