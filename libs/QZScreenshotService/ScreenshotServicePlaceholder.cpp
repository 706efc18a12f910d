// Region selection and the drawing board live in this folder; this file keeps the library
// buildable until they do.
