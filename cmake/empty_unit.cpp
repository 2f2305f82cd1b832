// A shared library made only of its static core needs one unit of its own.
