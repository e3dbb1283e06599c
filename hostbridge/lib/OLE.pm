package OLE;
# Interfaces that hostbridge hands to scripts: methods and properties are
# called by name through the object's automation interface
# ($obj->Method(args...)); the interface is released with the object.
use strict;
use warnings;

our $AUTOLOAD;

sub AUTOLOAD {
    my $self = shift;
    (my $name = $AUTOLOAD) =~ s/.*:://;
    return if $name eq 'DESTROY';
    return OLE::Invoke($self, $name, @_);
}

package OLEhash;

sub TIEHASH { return $_[1] }
sub FETCH { return $_[0]->{$_[1]} }
sub DESTROY { }

1;
