package Veltrix::hostbridge;
# The host frame's plug-in services for scripts the host runs.  The host
# hands its frame over in $Veltrix::hostbridge::Unknown (set from
# VELTRIX_HOSTBRIDGE_UNKNOWN when the host puts it in the environment);
# without it every function gives its empty answer.
use strict;
use warnings;
use OLE;

our $VERSION = '316';
our $XS_VERSION = $VERSION;

if (defined $ENV{VELTRIX_HOSTBRIDGE_UNKNOWN}) {
    no strict 'refs';
    no warnings 'once';
    ${'Veltrix::hostbridge::Unknown'} = $ENV{VELTRIX_HOSTBRIDGE_UNKNOWN} + 0;
}

require XSLoader;
XSLoader::load('Veltrix::hostbridge', $XS_VERSION);

1;
