suite_tests(Rovarozez/DesignImport RovarozezLib Qt5::Xml PROGRAMS Rovarozez Nestrel)
