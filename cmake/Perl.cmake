# The system's Perl 5 for scripthost and hostbridge: its headers, its library
# (loaded at run time by name) and xsubpp.  Sets HDL_PERL_FOUND and
#   HDL_PERL_CORE       folder of perl.h (CORE)
#   HDL_PERL_LIBRARY    file name of the shared library (libperl.so.5.36)
#   HDL_PERL_LIBDIR     folder that holds it
#   HDL_PERL_CCFLAGS    the compile flags Perl was built with (a list)
#   HDL_PERL_XSUBPP, HDL_PERL_TYPEMAP
set(HDL_PERL_FOUND FALSE)
find_program(HDL_PERL_EXECUTABLE perl)
find_program(HDL_PERL_XSUBPP xsubpp)
if(HDL_PERL_EXECUTABLE AND HDL_PERL_XSUBPP)
  execute_process(
    COMMAND ${HDL_PERL_EXECUTABLE} -MConfig -e
      [[print join(';', "$Config{archlibexp}/CORE", $Config{libperl}, $Config{privlibexp}, $Config{ccflags})]]
    OUTPUT_VARIABLE _perl_config RESULT_VARIABLE _perl_rc)
  if(_perl_rc EQUAL 0)
    list(GET _perl_config 0 HDL_PERL_CORE)
    list(GET _perl_config 1 HDL_PERL_LIBRARY)
    list(GET _perl_config 2 _perl_privlib)
    list(GET _perl_config 3 _perl_ccflags)
    separate_arguments(HDL_PERL_CCFLAGS UNIX_COMMAND "${_perl_ccflags}")
    set(HDL_PERL_TYPEMAP ${_perl_privlib}/ExtUtils/typemap)
    find_file(_perl_lib_path ${HDL_PERL_LIBRARY} PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} /usr/lib /usr/local/lib
              NO_CACHE)
    if(EXISTS ${HDL_PERL_CORE}/perl.h AND _perl_lib_path)
      get_filename_component(HDL_PERL_LIBDIR ${_perl_lib_path} DIRECTORY)
      set(HDL_PERL_FOUND TRUE)
    endif()
  endif()
endif()
if(NOT HDL_PERL_FOUND)
  message(WARNING "Perl's headers, shared library or xsubpp not found (Debian: libperl-dev): "
                  "scripthost and hostbridge are left out")
endif()
