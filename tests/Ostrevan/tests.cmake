suite_tests(Ostrevan OstrevanLib PROGRAMS Rovarozez Ostrevan)
